#include "testsupport/views/viewfixture.h"

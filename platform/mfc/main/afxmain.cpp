// The entry point of a program written against the application framework:
// the framework's start sequence (AfxRunMain) over the program's own
// application object.
#include "platform/mfc/afxwin.h"

int main(int argc, char** argv) { return AfxRunMain(argc, argv); }

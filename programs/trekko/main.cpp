// trekko: the navigation program.
#include "app/trekkomain.h"
#include "programs/trekko/trekkowiring.h"

int main(int argc, char** argv) { return trekkoMain(argc, argv, realTrekkoWiring()); }

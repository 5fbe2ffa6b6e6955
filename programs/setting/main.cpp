// setting: the device's settings program.
#include "setting/settingmain.h"

int main(int argc, char** argv) { return settingMain(argc, argv); }

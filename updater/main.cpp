// kavrix_updater: receives a software package and network settings over the board's serial port
// at power-up and tells the start-up scripts by its exit code what it received. It takes no
// options: its parameters are fixed.
#include "updater/updater.h"

int main(int argc, char *argv[])
{
    Updater updater(argc, argv);
    return updater.run();
}

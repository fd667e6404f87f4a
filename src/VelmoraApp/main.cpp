/*
 * Hands the process arguments to runApplication and returns its exit code.
 */
#include "VelmoraApp/ApplicationMain.h"

int main(int argc, char* argv[])
{
    return velmora::runApplication(argc, argv);
}

#include "support/test_programs.h"

int main(int argc, char* argv[])
{
    return tuvane::test::runTestProgram(TUVANE_TEST_PROGRAM, argc, argv);
}

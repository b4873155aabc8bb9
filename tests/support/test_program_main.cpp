/*
 * Runs the test program named at build time, or else by argv[0].
 */
#include "support/test_programs.h"

int main(int argc, char* argv[])
{
#ifdef TUVANE_TEST_PROGRAM
    return tuvane::test::runTestProgram(TUVANE_TEST_PROGRAM, argc, argv);
#else
    return tuvane::test::runTestProgramOfFileName(argc, argv);
#endif
}

#pragma once

// The test programs of one folder share their compiled test classes: each class registers itself
// under its program's name, and the program's main runs the one registered under its own.
namespace tuvane::test {

using TestProgramRun = int (*)(int argc, char* argv[]);

struct TestProgramEntry
{
    TestProgramEntry(const char* program, TestProgramRun run);
};

int runTestProgram(const char* program, int argc, char* argv[]);
// The class registered under the program's own file name (argv[0], without its folder and suffix):
// the programs of a folder are links to one file.
int runTestProgramOfFileName(int argc, char* argv[]);

} // namespace tuvane::test

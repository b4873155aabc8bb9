/*
 * Keeps a map from program name to run function, filled by TestProgramEntry constructors and
 * searched when main asks for a program; an unknown name prints an error and returns 1.
 */
#include "support/test_programs.h"

#include <cstdio>
#include <map>
#include <string>

namespace tuvane::test {
namespace {

std::map<std::string, TestProgramRun>& registeredPrograms()
{
    // Made on first use, so entries constructed during static initialisation can register in
    // whatever order they come.
    static std::map<std::string, TestProgramRun> programs;
    return programs;
}

} // namespace

TestProgramEntry::TestProgramEntry(const char* program, TestProgramRun run)
{
    // emplace keeps the first function when a name is registered twice.
    registeredPrograms().emplace(program, run);
}

int runTestProgram(const char* program, int argc, char* argv[])
{
    const auto& programs = registeredPrograms();
    const auto found = programs.find(program);
    if (found == programs.end()) {
        std::fprintf(stderr, "%s: no test class is registered under this program's name\n", program);
        return 1;
    }
    return found->second(argc, argv);
}

int runTestProgramOfFileName(int argc, char* argv[])
{
    std::string program = argc > 0 && argv[0] ? argv[0] : "";
    // Both separators count: bin/test_person.exe becomes test_person.exe here, then test_person
    // below.
    if (const auto slash = program.find_last_of("/\\"); slash != std::string::npos)
        program.erase(0, slash + 1);
    if (program.size() > 4 && program.compare(program.size() - 4, 4, ".exe") == 0)
        program.resize(program.size() - 4);
    return runTestProgram(program.c_str(), argc, argv);
}

} // namespace tuvane::test

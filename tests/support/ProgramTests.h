#pragma once
// The start of a test program for the program's own windows: the application object as the program
// sets it up, a stand-in for the desktop, then the tests.
#include <functional>
#include <optional>

class TVzMainFrm;

// ChildMode, when it returns a value, runs instead of the tests: the work of a helper process that
// a test starts from this same executable.
int RunProgramTests(int argc, char** argv, const std::function<std::optional<int>(int, char**)>& ChildMode = {});

// Makes Form the program's main form, as the program's start does, with a picture file of this test
// process's own: the test programs share the build's folder, where the program keeps that file, and
// run side by side, and one would decode the other's picture.
void TakeAsMainForm(TVzMainFrm& Form);

/*
 * Runs RunMain and returns its result as exit status.
 */
#include <string>
#include <vector>

#include "run/run_main.h"

// Leaves out argv[0], the program's name.
int main(int argc, char** argv) {
  return lumren::RunMain(std::vector<std::string>(argv + 1, argv + argc));
}

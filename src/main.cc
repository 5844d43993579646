#include "run/run_main.h"

int main(int argc, char** argv) { lumren::RunMain(argc, argv); }

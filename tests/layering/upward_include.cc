// Compiled by the layering tests: with the include root of `base` this must
// fail (base may not see import), with that of `import` it must build.
#include "import/import_run.h"

int main() { return 0; }

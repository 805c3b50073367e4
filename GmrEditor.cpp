// Program entry of the Glimmora particle editor.
#include "editor/editor.h"

#include <cstdio>

int main()
{
    std::puts("GmrEditor: the editor's main loop is not built yet.");
    return 0;
}

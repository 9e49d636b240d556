// A sample program that imports a function from a DLL that is nowhere: the
// loader ends it before its first line runs, traced or not.
#include <stdio.h>

extern "C" int AbsentFunction(void);

int main() {
    printf("started\n");
    return AbsentFunction();
}

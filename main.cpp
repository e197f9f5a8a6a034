#include "form/run_on_posix.h"

int main(int argc, char** argv) {
    run_program(argc, argv);
}

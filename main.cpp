#include "form/form_run.h"

int main(int argc, char** argv) {
    run_program(argc, argv);
}

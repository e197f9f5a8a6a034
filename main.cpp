/*
 * Passes the command line to run_program and does nothing else.
 */
#include "program/run_program.h"

int main(int argc, char** argv) {
    run_program(argc, argv);
}

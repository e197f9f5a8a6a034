#include "form/form_run.h"

int main() {
    run_form();
}

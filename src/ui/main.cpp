// Korva: the operator program of the precision cutting saw.
#include "ui/program.h"

int main(int argc, char** argv) {
    return korva::ui::runProgram(argc, argv);
}

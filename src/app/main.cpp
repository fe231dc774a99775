#include "app/run.h"

int main(int argc, char** argv) {
  quarrow::run(argc, argv);
}

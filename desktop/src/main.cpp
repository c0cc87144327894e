#include "lib.h"

int main() { vorpin::run(); }

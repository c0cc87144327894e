/*
 * Starts the desktop application by handing the process to run().
 */
#include "shell/wiring.h"

int main() { vorpin::run(); }

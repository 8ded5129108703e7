// vexo_demo: the multi-object tracking demonstration. Command-line arguments
// are ignored; the configuration comes from VEXOv2.ini in the working folder
// or from the console menu.
#include "app/MyEIP.h"

int main() { return run_demo(); }

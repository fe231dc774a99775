// The watchdog is built into the GUI library, which this test does not link;
// compiling its one source here keeps the test free of GTK.
#include "../../../src/lib/heartbeat.cpp"

// The program: one application object, run by the platform's entry point.
#include "tuner_host_app.h"

CTunerHostApp theApp;

int main(int argc, char** argv) { return AfxWinMain(argc, argv); }

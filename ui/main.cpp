#include "ui/app.hpp"

int main(int argc, char** argv) { return catdeck::runCatdeck(argc, argv); }

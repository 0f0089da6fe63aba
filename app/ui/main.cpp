/*
 * Starts the application; the result of run_app becomes the exit code.
 */
#include "ui/app.h"

int main(int argc, char** argv) {
    return orvane::ui::run_app(argc, argv);
}

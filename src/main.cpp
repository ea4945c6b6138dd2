/*
 * Hands the whole program to `app::run`; if that returns, the process exits with status 0.
 */
#include "app/run.hpp"

int main() {
    app::run();
}

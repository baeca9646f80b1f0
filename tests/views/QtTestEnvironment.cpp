/*
 * Registers the QApplication environment during static initialisation, before main runs.
 */
#include "QtTestEnvironment.h"

// GoogleTest takes ownership of the environment and deletes it.
static ::testing::Environment* const QtEnvironment =
    ::testing::AddGlobalTestEnvironment(new TQtEnvironment);

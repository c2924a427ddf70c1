// qorassert: the one assertion facility of the engine and the demo.
//
// A failed check reports the expression, the source file and the line, then asks what to do:
// end the program, break into a debugger, or continue. The default handler writes the report
// to stderr and, when a display is up, shows a message box with the three choices; without a
// display it ends the program. Tests install their own handler to observe reports.
//
//   QOR_ASSERT(p != NULL);                       // file and line from the compiler
//   QOR_ASSERT_AT(fn != NULL, "src\\tfoo.cpp", 42); // the engine's own file/line texts
#pragma once

enum EAssertAction { E_ASSERT_END = 0, E_ASSERT_DEBUG = 1, E_ASSERT_CONTINUE = 2 };

typedef EAssertAction (*TAssertHandler)(const char *expression, const char *file, int line);

// Installs a handler (null restores the default) and returns the previous one.
TAssertHandler qorSetAssertHandler(TAssertHandler handler);

// Reports a failed check and carries out the chosen action; returns only on continue.
void qorAssertFailed(const char *expression, const char *file, int line);

// Whether a display is up, so the default handler may show a message box.
void qorSetAssertDisplay(bool up);

#define QOR_ASSERT(e) ((e) ? (void)0 : qorAssertFailed(#e, __FILE__, __LINE__))
#define QOR_ASSERT_AT(e, file, line) ((e) ? (void)0 : qorAssertFailed(#e, file, line))

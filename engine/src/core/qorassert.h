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

// What to do after a failed check.
enum EAssertAction {
    E_ASSERT_END = 0,     // end the program with exit status 3 (static destructors run)
    E_ASSERT_DEBUG = 1,   // raise SIGTRAP: a debugger stops there; without one the program ends
    E_ASSERT_CONTINUE = 2 // go on as if the check had passed
};

// Decides what a failed check does; gets the expression's text, the file and the line.
typedef EAssertAction (*TAssertHandler)(const char *expression, const char *file, int line);

// Installs a handler (null restores the default) and returns the previous one.
TAssertHandler qorSetAssertHandler(TAssertHandler handler);

// Reports a failed check and carries out the chosen action; returns only on continue.
void qorAssertFailed(const char *expression, const char *file, int line);

// Whether a display is up, so the default handler may show a message box.
void qorSetAssertDisplay(bool up);

// Checks e; when it is false, reports it with this file and line (always compiled in).
#define QOR_ASSERT(e) ((e) ? (void)0 : qorAssertFailed(#e, __FILE__, __LINE__))
// Checks e; when it is false, reports it with the given file text and line.
#define QOR_ASSERT_AT(e, file, line) ((e) ? (void)0 : qorAssertFailed(#e, file, line))

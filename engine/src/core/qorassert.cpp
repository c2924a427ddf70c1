/*
 * Routes failed checks: qorAssertFailed hands the report to the installed handler, or to
 * DefaultAssertHandler when none is set, and acts on the answer. The default one writes to stderr
 * and asks through an SDL message box only once qorSetAssertDisplay has been given true. The
 * handler and the display flag are shared by the whole program.
 */
#include "qorassert.h"

#ifndef KALEIDRA_WEB
#include <SDL.h>
#endif
#include <csignal>
#include <cstdio>
#include <cstdlib>

static TAssertHandler gAssertHandler = nullptr;
static bool gAssertDisplay = false;

static EAssertAction DefaultAssertHandler(const char *expression, const char *file, int line)
{
    char text[1024];
    // The dialog text is cut at 1023 characters; the stderr line is not.
    std::snprintf(text, sizeof text, "Assertion failed!\n\nFile: %s\nLine: %d\n\nExpression: %s", file, line,
                  expression);
    std::fprintf(stderr, "Assertion failed: %s, file %s, line %d\n", expression, file, line);
    if (!gAssertDisplay)
        return E_ASSERT_END;
#ifdef KALEIDRA_WEB
    // A page has no dialog to ask with; the message above is in the console.
    return E_ASSERT_END;
#else

    const SDL_MessageBoxButtonData buttons[] = {
        {0, E_ASSERT_END, "End"},
        {0, E_ASSERT_DEBUG, "Debug"},
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, E_ASSERT_CONTINUE, "Continue"},
    };
    SDL_MessageBoxData box = {SDL_MESSAGEBOX_ERROR, nullptr, "Assertion failed", text, 3, buttons, nullptr};
    int choice = E_ASSERT_END;
    if (SDL_ShowMessageBox(&box, &choice) != 0)
        return E_ASSERT_END;
    return static_cast<EAssertAction>(choice);
#endif
}

TAssertHandler qorSetAssertHandler(TAssertHandler handler)
{
    TAssertHandler previous = gAssertHandler;
    gAssertHandler = handler;
    return previous;
}

void qorSetAssertDisplay(bool up)
{
    gAssertDisplay = up;
}

void qorAssertFailed(const char *expression, const char *file, int line)
{
    TAssertHandler handler = gAssertHandler ? gAssertHandler : DefaultAssertHandler;
    // An answer outside the enum, such as SDL's -1 for a box closed without a button, ends the
    // program.
    switch (handler(expression, file, line)) {
    case E_ASSERT_CONTINUE:
        return;
    case E_ASSERT_DEBUG:
        // A debugger that resumes from here lets the caller go on, as with continue.
        std::raise(SIGTRAP);
        return;
    case E_ASSERT_END:
    default:
        std::exit(3); // static destructors still run, so temporary files go
    }
}

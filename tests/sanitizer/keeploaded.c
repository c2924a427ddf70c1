/* Linked into every program of the sanitizer build (scripts/test-sanitize) and nowhere else.
 * A dlclose that does nothing keeps every library loaded until the process ends, so the leak
 * check at exit still knows which library an allocation came from: SDL unloads the GL driver
 * when the last window goes, and without this the driver's leaks show as "<unknown module>",
 * which no suppression can name. The program exports it (--export-dynamic-symbol=dlclose), so
 * it wins over the C library's for every library's calls. */
#include <dlfcn.h>

int dlclose(void *handle)
{
    (void)handle;
    return 0;
}

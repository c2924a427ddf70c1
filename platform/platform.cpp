// Anchor so the platform library is never empty while its folders fill up.
namespace qorplatform { int linked = 1; }

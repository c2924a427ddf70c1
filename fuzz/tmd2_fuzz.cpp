// fuzz-sources: engine/src/models/tmd2.cpp
// Hands arbitrary bytes to the MD2 loader as a file: it must refuse them or load a model whose
// queries, normal pass and every drawing path stay inside its arrays. Refusals print a line
// each; run with -close_fd_mask=2 to keep them out of the way.
#include <GL/gl.h>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "qorassert.h"
#include "tmd2.h"

// Every call below is a valid one, so a failed check is a finding.
void qorAssertFailed(const char *, const char *, int)
{
    std::abort();
}

// The drawing paths only hand values to OpenGL; these stand-ins let them run without a context
// so the sanitizers see every array read they make.
extern "C" {
void glBegin(GLenum) {}
void glEnd() {}
void glTexCoord2f(GLfloat, GLfloat) {}
void glNormal3f(GLfloat, GLfloat, GLfloat) {}
void glVertex3f(GLfloat, GLfloat, GLfloat) {}
void glVertex3fv(const GLfloat *) {}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // One scratch file per run, removed again at exit.
    static const struct Scratch {
        std::string path = "/tmp/tmd2_fuzz_" + std::to_string(getpid()) + ".md2";
        ~Scratch() { std::remove(path.c_str()); }
    } scratch;
    const std::string &path = scratch.path;
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);

    TMd2 md2;
    IMd2Mesh *mesh = md2.Load(path.c_str());
    if (!mesh)
        return 0;
    const int runs = md2.GetAnimationCount(mesh);
    for (int i = -1; i <= runs; ++i) {
        int first, last;
        md2.GetAnimationFrames(mesh, i, &first, &last);
        md2.GetAnimationName(mesh, i);
    }
    float box[6];
    md2.GetBoundingBox(mesh, box);
    if (mesh->numFrames > 0) {
        const int last = mesh->numFrames - 1;
        for (bool commands : {false, true})
            for (bool blend : {false, true}) {
                md2.SetStyle(commands, blend);
                md2.Render(mesh, 0, last, 0.5f);
            }
    }
    md2.GenerateLightNormals(mesh);
    md2.Free(mesh);
    return 0;
}

// Kept in a program of its own: the texture-name counter is process-wide, and this test needs
// a process in which no texture has been loaded yet.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include "testsupport.h"
#include "ttexture.h"

TEST_F(GLTest, FreshProcessNamesTgaTextures123)
{
    ScratchDir dir("texnames");
    TTexture loader;
    for (long expected = 1; expected <= 3; ++expected) {
        std::string path = dir.file("t" + std::to_string(expected) + ".tga");
        std::vector<unsigned char> tga(21, 0);
        tga[2] = 2;
        tga[12] = tga[14] = 1;
        tga[16] = 24;
        tga[18] = 1;
        tga[19] = 2;
        tga[20] = 3;
        ASSERT_TRUE(WriteBytes(path, tga));
        EXPECT_EQ(loader.Load(&path[0], 2, 2, 1), expected);
        GLint bound = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        EXPECT_EQ(bound, expected);
    }
}

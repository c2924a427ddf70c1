/*
 * Keeps a stack of recorders through gCurrent and m_Previous, and sends each failed check to the
 * innermost one. Nested recorders must therefore be destroyed in reverse order of construction.
 */
#include "assertrecorder.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace
{

// The handler is a plain function, so it finds the innermost recorder here.
AssertRecorder *gCurrent = nullptr;

} // namespace

AssertRecorder::AssertRecorder() : m_PreviousHandler(qorSetAssertHandler(Record)), m_Previous(gCurrent)
{
    gCurrent = this;
}

AssertRecorder::~AssertRecorder()
{
    gCurrent = m_Previous;
    qorSetAssertHandler(m_PreviousHandler);
}

void AssertRecorder::Expect(const std::vector<AssertReport> &want)
{
    EXPECT_EQ(m_Reports.size(), want.size());
    for (size_t i = 0; i < std::max(m_Reports.size(), want.size()); ++i) {
        // The shorter list is padded with this, so with one report got and two wanted, index 1
        // compares "(none)" with the second wanted expression.
        const AssertReport none = {"(none)", ""};
        const AssertReport &got = i < m_Reports.size() ? m_Reports[i] : none;
        const AssertReport &expected = i < want.size() ? want[i] : none;
        EXPECT_EQ(got.expression, expected.expression) << "report " << i;
        EXPECT_EQ(got.file, expected.file) << "report " << i;
    }
    m_Reports.clear();
}

EAssertAction AssertRecorder::Record(const char *expression, const char *file, int)
{
    // A std::string must not be built from null.
    if (gCurrent)
        gCurrent->m_Reports.push_back({expression ? expression : "", file ? file : ""});
    return E_ASSERT_CONTINUE;
}

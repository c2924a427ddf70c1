// Collects the engine's failed checks (qorassert.h) instead of reporting them, and lets the
// checked code go on after each, for as long as the recorder lives; the handler that was in
// place before comes back when it goes. Recorders nest.
//
//   AssertRecorder asserts;
//   TFoo().Init(nullptr);
//   asserts.Expect({{"p != NULL", "src/tfoo.cpp"}});   // exactly these, then forgotten
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "qorassert.h"

struct AssertReport {
    std::string expression, file;
};

class AssertRecorder
{
  public:
    AssertRecorder();
    ~AssertRecorder();
    AssertRecorder(const AssertRecorder &) = delete;
    AssertRecorder &operator=(const AssertRecorder &) = delete;

    size_t size() const { return m_Reports.size(); }
    bool empty() const { return m_Reports.empty(); }
    const AssertReport &operator[](size_t i) const { return m_Reports.at(i); }
    void clear() { m_Reports.clear(); }

    // Fails the current test unless exactly these reports came since the last clear, in this
    // order; then forgets them.
    void Expect(const std::vector<AssertReport> &want);

  private:
    static EAssertAction Record(const char *expression, const char *file, int line);

    std::vector<AssertReport> m_Reports;
    TAssertHandler m_PreviousHandler;
    AssertRecorder *m_Previous;
};

// One polygonisation of the metaball scene per iteration: field evaluation at every sample of
// the 30 x 30 x 30 cell grid, edge vertices, triangles and normals.
#include <benchmark/benchmark.h>

#include "metaball.h"

static void BM_MetaballPolygonise(benchmark::State &state)
{
    MetaballAllocate();
    float T = 100.0f;
    long triangles = 0;
    for (auto _ : state) {
        // A new animation time each call, as in the show, so the surface keeps changing.
        MetaballSetTime(T);
        MetaballPolygonise();
        triangles += gMetaballGrid.m_TriangleCount;
        T += 0.0167f;
        benchmark::DoNotOptimize(gMetaballGrid.m_pVertices);
    }
    state.counters["triangles"] =
        benchmark::Counter(static_cast<double>(triangles), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_MetaballPolygonise)->Unit(benchmark::kMicrosecond);

static void BM_MetaballField(benchmark::State &state)
{
    MetaballAllocate();
    IVector3D centres[METABALL_BALLS];
    MetaballCentres(100.0f, centres);
    for (auto _ : state) {
        MetaballEvaluate(centres, METABALL_BALLS);
        benchmark::DoNotOptimize(gMetaballGrid.m_pField);
    }
}
BENCHMARK(BM_MetaballField)->Unit(benchmark::kMicrosecond);

// The distance sort of a pass's mesh lists against a stable comparison sort
// of the same distances: near to far and far to near, with ties, meshes
// without a model (at the eye), distances that are not numbers (last) and
// lists long enough for every byte of a distance to decide.
#include "renderers/opengl/RendererImpl.hpp"
#include "scene/ModelImpl.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace
{
// An entry of the list; its light count carries its place in the list, so
// the sorted order can be read back.
SceneImpl::VisibleMesh Entry(ModelImpl* model, const Vec3& position, unsigned place)
{
    SceneImpl::VisibleMesh entry{};
    entry.model = model;
    entry.modelPosition = position;
    entry.lightCount = place;
    return entry;
}

std::vector<unsigned> Places(const SceneImpl::VisibleList& list)
{
    std::vector<unsigned> places;
    for (const SceneImpl::VisibleMesh& entry : list)
    {
        places.push_back(entry.lightCount);
    }
    return places;
}

// What the sort must give: equal distances in list order, a distance that
// is not a number after every other.
std::vector<unsigned> Expected(SceneImpl::VisibleList list, const Vec3& eye, bool nearFirst)
{
    const auto distance = [&eye](const SceneImpl::VisibleMesh& entry) {
        return entry.model ? DistanceSquared(entry.modelPosition, eye) : 0.0f;
    };
    std::stable_sort(list.begin(), list.end(), [&](const SceneImpl::VisibleMesh& a, const SceneImpl::VisibleMesh& b) {
        const float da = distance(a);
        const float db = distance(b);
        if (std::isnan(da) || std::isnan(db))
        {
            return !std::isnan(da) && std::isnan(db);
        }
        return nearFirst ? da < db : da > db;
    });
    return Places(list);
}
}

TEST(DistanceSort, MatchesAStableSortOfTheDistances)
{
    ModelImpl model;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    std::mt19937 random(7);
    const struct
    {
        const char* what;
        size_t count;
        // Positions on the x axis, drawn from this many distinct values.
        int distinct;
        bool someWithoutModel;
        bool someNotANumber;
    } cases[] = {
        { "one mesh", 1, 1, false, false },
        { "two, the far one first", 2, 2, false, false },
        { "all at one distance", 50, 1, false, false },
        { "many ties", 300, 5, false, false },
        { "meshes without a model among them", 40, 8, true, false },
        { "distances that are not numbers", 40, 8, false, true },
        { "five thousand spread out", 5000, 100000, true, true },
    };
    for (const auto& c : cases)
    {
        std::uniform_int_distribution<int> pick(0, c.distinct - 1);
        SceneImpl::VisibleList list;
        for (size_t i = 0; i < c.count; ++i)
        {
            const int value = pick(random);
            float x = static_cast<float>(value) * 0.37f - 9000.0f;
            if (c.count == 2)
            {
                x = i == 0 ? 10.0f : 1.0f;
            }
            if (c.someNotANumber && i % 7 == 3)
            {
                x = i % 2 ? nan : inf;
            }
            list.push_back(Entry(c.someWithoutModel && i % 5 == 1 ? nullptr : &model, Vec3(x, 1, -2),
                                 static_cast<unsigned>(i)));
        }
        for (bool nearFirst : { true, false })
        {
            const Vec3 eye(3, 1, -2);
            FrameRecord frame;
            SceneImpl::VisibleList sorted = list;
            SortByDistance(sorted, eye, nearFirst, frame);
            EXPECT_EQ(Places(sorted), Expected(list, eye, nearFirst))
                << c.what << (nearFirst ? ", near to far" : ", far to near");
            // Twice with the same record: its kept storage holds nothing over.
            sorted = list;
            SortByDistance(sorted, eye, nearFirst, frame);
            EXPECT_EQ(Places(sorted), Expected(list, eye, nearFirst)) << c.what << ", the record used again";
        }
    }
}

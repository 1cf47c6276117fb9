/*
 * Checks how a requested length in seconds becomes a list of clip lengths that a video model can
 * make. One table fixes the exact parts, a sweep over 1 to 30 s holds the parts under each cap,
 * and a third test feeds requests at and beyond the limits of the input. The summary text is then
 * checked against plans of the same kind, and the last test pins the model list that the planner
 * draws on.
 */
#include "media/VideoLength.h"

#include <gtest/gtest.h>

#include <limits>
#include <numeric>

using namespace Qt::StringLiterals;

namespace {

struct PlanRow {
    VideoModel model;
    int request;
    QList<int> parts;
};

TEST(VideoLength, PlansTheSmallestTotalWithFewestAndMostEvenParts)
{
    // Smallest total comes first, then fewest parts, then the most even split. Veo31 at 17 s can
    // reach 18 s in three parts as 8 + 6 + 4 or 6 + 6 + 6, and the even one wins. Sora2Pro at 9 s
    // has to overshoot to 12.
    const PlanRow rows[] = {
        {VideoModel::Veo31Lite, 1, {4}},        {VideoModel::Veo31Fast, 1, {4}},
        {VideoModel::Veo31, 1, {4}},            {VideoModel::Veo31, 5, {6}},
        {VideoModel::Veo31, 8, {8}},            {VideoModel::Veo31Lite, 9, {6, 4}},
        {VideoModel::Veo31, 17, {6, 6, 6}},     {VideoModel::Veo31Lite, 20, {8, 6, 6}},
        {VideoModel::Veo31, 25, {8, 6, 6, 6}},  {VideoModel::Veo31Fast, 30, {8, 8, 8, 6}},
        {VideoModel::GrokImagine, 10, {10}},    {VideoModel::GrokImagine, 11, {6, 5}},
        {VideoModel::GrokImagine, 19, {10, 9}}, {VideoModel::GrokImagine, 26, {9, 9, 8}},
        {VideoModel::GrokImagine, 30, {10, 10, 10}}, {VideoModel::Sora2Pro, 9, {12}},
        {VideoModel::Sora2Pro, 20, {20}},       {VideoModel::Sora2Pro, 21, {12, 12}},
        {VideoModel::Sora2Pro, 25, {16, 12}},   {VideoModel::Sora2Pro, 30, {16, 16}},
        {VideoModel::Veo31, 0, {4}},            {VideoModel::Veo31, -3, {4}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(rawValue(row.model).toStdString() + " " + std::to_string(row.request));
        const VideoLength::Plan plan = VideoLength::plan(row.request, row.model);
        EXPECT_EQ(plan.parts, row.parts);
        // The plan keeps the wanted length, not the sum of its parts: a request for 17 has parts
        // adding up to 18 but seconds of 17. Requests of 0 and -3 are raised to 1.
        EXPECT_EQ(plan.seconds, std::max(row.request, 1));
    }
}

TEST(VideoLength, NoPartAboveTheModelsCap)
{
    for (int seconds = 1; seconds <= 30; ++seconds) {
        for (const int part : VideoLength::plan(seconds, VideoModel::GrokImagine).parts)
            EXPECT_LE(part, 10) << seconds;
        for (const int part : VideoLength::plan(seconds, VideoModel::Sora2Pro).parts)
            EXPECT_LE(part, 20) << seconds;
    }
}

// The function is public and takes any int: its input is bounded, so the largest ones neither
// overflow nor take the square of two billion steps.
TEST(VideoLength, RequestsPastTheBoundArePlannedAtTheBound)
{
    const struct {
        const char *name;
        int request;
        int seconds;
    } rows[] = {
        {"the bound", VideoLength::longestPlan, VideoLength::longestPlan},
        {"just past it", VideoLength::longestPlan + 1, VideoLength::longestPlan},
        {"INT_MAX", std::numeric_limits<int>::max(), VideoLength::longestPlan},
        {"INT_MIN", std::numeric_limits<int>::min(), 1},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        for (const VideoModel model : allCases<VideoModel>()) {
            const VideoLength::Plan plan = VideoLength::plan(row.request, model);
            EXPECT_EQ(plan.seconds, row.seconds);
            const int total = std::accumulate(plan.parts.cbegin(), plan.parts.cend(), 0);
            EXPECT_GE(total, row.seconds);
            // No part is longer than 20 s, so a total 20 s or more over the request would still
            // cover it with a part left out, and would not be the smallest.
            EXPECT_LT(total, row.seconds + 20);
        }
    }
    // The parentheses matter: they build 75 entries of 8, 600 s in all, where braces would build a
    // list of the two numbers 75 and 8.
    EXPECT_EQ(VideoLength::plan(VideoLength::longestPlan, VideoModel::Veo31).parts, QList<int>(75, 8));
}

TEST(VideoLength, SummaryNamesSingleTrimmedAndJoinedPlans)
{
    // The request of 0 counts as 1 s and the shortest clip is 4 s, so the text names both. When
    // the parts add up exactly, as 8 + 6 + 6 does for 20, no trimming is mentioned.
    EXPECT_EQ(VideoLength::plan(0, VideoModel::Veo31).summary(), u"One 4-second clip, trimmed to 1 s."_s);
    EXPECT_EQ(VideoLength::plan(20, VideoModel::Veo31).summary(), u"3 parts of 8 + 6 + 6 s, joined into one 20-second video."_s);
    EXPECT_EQ(VideoLength::plan(9, VideoModel::Sora2Pro).summary(), u"One 12-second clip, trimmed to 9 s."_s);
    EXPECT_EQ(VideoLength::plan(10, VideoModel::GrokImagine).summary(), u"One 10-second clip."_s);
}

TEST(VideoModel, CatalogueInMenuOrder)
{
    const QList<VideoModel> models = allCases<VideoModel>();
    ASSERT_EQ(models.size(), 5);
    EXPECT_EQ(models.first(), VideoModel::Veo31Lite);
    EXPECT_EQ(displayName(VideoModel::GrokImagine), u"Grok Imagine Video"_s);
    EXPECT_EQ(provider(VideoModel::Sora2Pro), AIProvider::OpenAI);
    EXPECT_EQ(provider(VideoModel::GrokImagine), AIProvider::XAI);
    // Fifteen lengths are listed for this model, although the planner keeps its parts to 10 s or
    // less.
    EXPECT_EQ(supportedDurations(VideoModel::GrokImagine).size(), 15);
    EXPECT_EQ(fromRaw<VideoModel>(u"google/veo-3.1-lite"), VideoModel::Veo31Lite);
    EXPECT_EQ(fromRaw<VideoModel>(u"google/veo"), std::nullopt);
}

} // namespace

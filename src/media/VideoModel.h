#pragma once

#include "core/RawEnum.h"
#include "store/AIModel.h"

#include <QList>
#include <QString>

#include <array>

// The video models; the raw value is the model identifier the video endpoint expects.
enum class VideoModel { Veo31Lite, GrokImagine, Veo31Fast, Sora2Pro, Veo31 };

template <>
struct RawEnum<VideoModel> {
    static constexpr std::array rows{
        RawRow<VideoModel>{VideoModel::Veo31Lite, u"google/veo-3.1-lite"},
        RawRow<VideoModel>{VideoModel::GrokImagine, u"x-ai/grok-imagine-video"},
        RawRow<VideoModel>{VideoModel::Veo31Fast, u"google/veo-3.1-fast"},
        RawRow<VideoModel>{VideoModel::Sora2Pro, u"openai/sora-2-pro"},
        RawRow<VideoModel>{VideoModel::Veo31, u"google/veo-3.1"},
    };
};

[[nodiscard]] QString displayName(VideoModel model);
[[nodiscard]] AIProvider provider(VideoModel model);
// The clip lengths in seconds the model accepts, ascending.
[[nodiscard]] QList<int> supportedDurations(VideoModel model);

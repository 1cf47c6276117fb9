#pragma once

#include "core/Cancellation.h"
#include "media/ImageGenerationService.h"
#include "media/VideoGenerationService.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>

// The media services a chat window's picture and video requests call; tests hand in their own.
struct MediaGeneration {
    std::function<QCoro::Task<GeneratedPicture>(QString prompt, ImageModel model, CancellationToken token)> image;
    std::function<QCoro::Task<VideoResult>(QString prompt, VideoModel model, int seconds,
                                           VideoGenerationService::OnPart onPart, CancellationToken token)>
        video;

    // The image and video generation services over the shared network and route.
    [[nodiscard]] static MediaGeneration shared();
};

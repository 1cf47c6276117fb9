/*
 * Maps each video model to its display name, its provider and the clip lengths it accepts.
 */
#include "media/VideoModel.h"

using namespace Qt::StringLiterals;

QString displayName(VideoModel model)
{
    switch (model) {
    case VideoModel::Veo31Lite:
        return u"Veo 3.1 Lite"_s;
    case VideoModel::GrokImagine:
        return u"Grok Imagine Video"_s;
    case VideoModel::Veo31Fast:
        return u"Veo 3.1 Fast"_s;
    case VideoModel::Sora2Pro:
        return u"Sora 2 Pro"_s;
    case VideoModel::Veo31:
        return u"Veo 3.1"_s;
    }
    // The switch has no default, so compilers can warn when a new model lacks a case; such a value
    // would get an empty name.
    return {};
}

AIProvider provider(VideoModel model)
{
    switch (model) {
    case VideoModel::GrokImagine:
        return AIProvider::XAI;
    case VideoModel::Sora2Pro:
        return AIProvider::OpenAI;
    case VideoModel::Veo31Lite:
    case VideoModel::Veo31Fast:
    case VideoModel::Veo31:
        break;
    }
    // The Veo models end up here, as would a model without a case.
    return AIProvider::Google;
}

QList<int> supportedDurations(VideoModel model)
{
    switch (model) {
    case VideoModel::GrokImagine: {
        QList<int> all;
        for (int s = 1; s <= 15; ++s)
            all.append(s);
        return all;
    }
    case VideoModel::Sora2Pro:
        return {4, 8, 12, 16, 20};
    case VideoModel::Veo31Lite:
    case VideoModel::Veo31Fast:
    case VideoModel::Veo31:
        break;
    }
    // Must stay ascending, as the header promises its callers.
    return {4, 6, 8};
}

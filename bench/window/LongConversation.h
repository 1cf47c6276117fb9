#pragma once

#include "store/ChatMessage.h"
#include "store/ChatStore.h"

#include "BenchSize.h"

#include <QList>
#include <QString>

// The window benchmarks' long conversation: questions and replies by turns, the replies of four
// kinds (prose, a list, code, a heading with a link), a few of them local.
namespace LongConversation {
using namespace Qt::StringLiterals;

inline const int messageCount = benchSize(2000, 40);

inline QString reply(int i)
{
    switch (i % 4) {
    case 0:
        return u"Here is what I found. The **first** point is short; the second one runs a little longer "
               u"so that it wraps onto a second line in a window of ordinary width."_s;
    case 1:
        return u"Steps:\n\n- open the file\n- change the *third* line\n- save it and run `make`\n"_s;
    case 2:
        return u"A small example:\n\n```python\nfor i in range(3):\n    print(i)\n```\n\nIt prints three lines."_s;
    default:
        return u"## Summary\n\nShort answer: yes. See [the docs](https://example.com) for more."_s;
    }
}

inline QList<ChatMessage> conversation()
{
    QList<ChatMessage> messages;
    for (int i = 0; i < messageCount; ++i) {
        if (i % 2 == 0) {
            ChatMessage asked(MessageRole::User, u"Question %1: how would you go about this one?"_s.arg(i));
            asked.isLocal = i % 20 == 0;
            messages.append(asked);
        } else {
            ChatMessage answer(MessageRole::Assistant, reply(i / 2));
            answer.respondingModel = i % 3 ? AIModel::GptOSS120B : AIModel::Mix;
            answer.isLocal = i % 20 == 1;
            messages.append(answer);
        }
    }
    return messages;
}

// The conversation, stored as a chat the window can open.
inline Conversation saved(const ChatStoreServices &services)
{
    Conversation stored;
    stored.title = u"Long"_s;
    stored.messages = conversation();
    ChatStore(nullptr, false, services).save(stored, ChatKind::Chat);
    return stored;
}
} // namespace LongConversation

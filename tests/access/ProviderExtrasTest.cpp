#include "access/ProviderExtras.h"

#include <QJsonObject>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace Qt::StringLiterals;

// Reply conversion, stream reading and request building share one store from several tasks.
TEST(ProviderExtras, StaysBoundedUnderConcurrentRememberAndLookup)
{
    ProviderExtras store;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&store, t] {
            for (int i = 0; i < 3000; ++i) {
                const QString turn = QString::number(t) + u'-' + QString::number(i);
                store.remember(QJsonObject{{u"reasoning_content"_s, turn}}, {u"tc:"_s + turn, u"tx:"_s + turn});
                const QJsonObject kept = store.kept(QJsonObject{{u"role"_s, u"assistant"_s}, {u"content"_s, turn}});
                // A reset by another thread may have emptied the store since; what is found is whole.
                if (!kept.isEmpty()) {
                    EXPECT_EQ(kept.value(u"reasoning_content"_s).toString(), turn);
                }
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_LE(store.size(), ProviderExtras::bound + 2);
}

#pragma once
// The Qt application object of a test process, of the class the test needs (QCoreApplication,
// QGuiApplication or QApplication). Qt keeps references to argc and argv for the object's whole
// life, so they live here, static, with the program name the test gives. Main thread only.

#include <QCoreApplication>

#include <string>

namespace lv::test {

namespace detail {

struct QtArguments {
    int argc = 1;
    std::string name;
    char* argv[2] = {nullptr, nullptr};
};

inline QtArguments& qtArguments(const char* name) {
    static QtArguments args;
    if (QCoreApplication::instance()) qFatal("a test made a second Qt application object");
    args.argc = 1;
    args.name = name;
    args.argv[0] = args.name.data();
    return args;
}

}  // namespace detail

// A new application object of class App, for a test that deletes it when done (one at a time).
template <class App>
App* newApplication(const char* name = "test") {
    detail::QtArguments& args = detail::qtArguments(name);
    return new App(args.argc, args.argv);
}

// The process's application object: the one there is, or one made now and left to the end of the
// process (destroyed with the statics it would go too late for Qt).
template <class App>
App& application(const char* name = "test") {
    if (auto* existing = qobject_cast<App*>(QCoreApplication::instance())) return *existing;
    return *newApplication<App>(name);
}

}  // namespace lv::test

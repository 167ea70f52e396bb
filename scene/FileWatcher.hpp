// Watches asset files for changes while the host runs. Loaders register the
// files they read, each with the reload to call when it changes;
// Renderer::PresentFrame polls every 60th frame. The watcher knows only
// files and times: what a reload does is the registering code's business.
#ifndef VK_SCENE_FILE_WATCHER_HPP
#define VK_SCENE_FILE_WATCHER_HPP

#include <functional>
#include <memory>
#include <string>
#include <vector>

// One watched path and its last seen modification time (seconds since the
// epoch and nanoseconds); 0 and 0 until the file was found.
struct WatchedFile
{
    WatchedFile() = default;
    explicit WatchedFile(const std::string& aPath) : path(aPath) {}

    std::string path;
    long long modifiedSeconds = 0;
    long modifiedNanoseconds = 0;
};

// One registration. Only the slots of its type are filled.
struct FileWatcherEntry
{
    enum Type
    {
        Model = 1,
        Texture = 2,
        Shader = 3,
        AudioClip = 4
    };

    // A model, texture or audio clip (types 1, 2, 4); any other type fails an
    // assertion and leaves every slot empty.
    FileWatcherEntry(int type, const std::string& path);
    // A shader program (type 3); the defines are set by the caller.
    FileWatcherEntry(const std::string& vertexPath, const std::string& fragmentPath,
                     const std::string& geometryPath);

    int type = 0;
    WatchedFile model;
    WatchedFile texture;
    WatchedFile vertexShader;
    WatchedFile fragmentShader;
    WatchedFile geometryShader;
    WatchedFile audioClip;
    std::string shaderDefines;
    // Called by the poll when the entry's file changed; may be empty.
    std::function<void(const FileWatcherEntry&)> reload;
};

class FileWatcher
{
public:
    FileWatcher();
    ~FileWatcher();
    FileWatcher(const FileWatcher&) = delete;
    FileWatcher& operator=(const FileWatcher&) = delete;

    // What a poll calls for a changed entry.
    typedef std::function<void(const FileWatcherEntry&)> Reload;

    // A path already registered (the exact string) is not added again; the
    // first registration's reload stays.
    void WatchModel(const char* path, Reload reload = Reload());
    void WatchTexture(const char* path, Reload reload = Reload());
    void WatchAudio(const char* path, Reload reload = Reload());
    // A program counts as registered when all three paths and the defines
    // match. A null path is taken as empty.
    void WatchShader(const char* vertexPath, const char* fragmentPath, const char* geometryPath,
                     const char* defines, Reload reload = Reload());

    // Reloads every changed file: sound clips, then textures, models, shaders.
    void Poll();

    const std::vector<FileWatcherEntry>& GetModels() const;
    const std::vector<FileWatcherEntry>& GetTextures() const;
    const std::vector<FileWatcherEntry>& GetShaders() const;
    const std::vector<FileWatcherEntry>& GetAudioClips() const;

    // When set, Poll hands each changed entry to the hook instead of its
    // reload (tools and tests observe reloads through it).
    typedef std::function<void(const FileWatcherEntry&)> ReloadHook;
    void SetReloadHook(ReloadHook hook);

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

// The process-wide watcher, built on first use.
FileWatcher& GetFileWatcher();

#endif

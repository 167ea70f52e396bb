/*
 * Notices edited asset files by comparing modification times and has them loaded again. The Watch
 * methods file an entry with its paths, its reload callback and the times read at that moment; an
 * identical registration is ignored. Poll then walks the four lists, queries the files and sends a
 * changed entry through CallReload, to the hook if one is set, else to the entry's own callback.
 * Nothing here locks, so registration and polling must not run at the same time.
 */
#include "scene/FileWatcher.hpp"

#include "core/Log.hpp"

#include <sys/stat.h>
#include <utility>

namespace
{
// A modification time to the nanosecond.
struct ModifiedTime
{
    long long seconds = 0;
    long nanoseconds = 0;
};

// Reads the file's last modification time. False when the file cannot be
// queried or is not a regular file: a directory or pipe put in its place is
// skipped like a missing file, so what was loaded last stays.
bool ReadModified(const std::string& path, ModifiedTime& time)
{
    struct stat status;
    // Unused slots, such as the geometry file of a shader without one, have an empty path and end
    // here, so they never count as changed.
    if (path.empty() || stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
    {
        return false;
    }
    time.seconds = static_cast<long long>(status.st_mtim.tv_sec);
    time.nanoseconds = static_cast<long>(status.st_mtim.tv_nsec);
    return true;
}

void StoreTime(WatchedFile& file, const ModifiedTime& time)
{
    file.modifiedSeconds = time.seconds;
    file.modifiedNanoseconds = time.nanoseconds;
}

// At registration: the file's modification time when it can be queried, else
// the time stays 0.
void StoreModified(WatchedFile& file)
{
    ModifiedTime time;
    // A file missing now keeps 0, so its later appearance differs from the stored time and
    // triggers a reload.
    if (ReadModified(file.path, time))
    {
        StoreTime(file, time);
    }
}

// True when the file exists with a modification time other than the stored
// one (later or earlier); the new time is then written to `time` only.
bool ModifiedChanged(const WatchedFile& file, ModifiedTime& time)
{
    if (!ReadModified(file.path, time))
    {
        return false;
    }
    return time.seconds != file.modifiedSeconds || time.nanoseconds != file.modifiedNanoseconds;
}

std::string Text(const char* text)
{
    return text ? std::string(text) : std::string();
}
}

FileWatcherEntry::FileWatcherEntry(int aType, const std::string& path)
{
    switch (aType)
    {
    case Model:
        model.path = path;
        break;
    case Texture:
        texture.path = path;
        break;
    case AudioClip:
        audioClip.path = path;
        break;
    default:
        Assert(false, "Type must be Model, AudioClip or Texture when calling this constructor.");
        return;
    }
    type = aType;
}

FileWatcherEntry::FileWatcherEntry(const std::string& vertexPath, const std::string& fragmentPath,
                                   const std::string& geometryPath)
    : type(Shader), vertexShader(vertexPath), fragmentShader(fragmentPath), geometryShader(geometryPath)
{
}

struct FileWatcher::Impl
{
    Impl()
    {
        // Room for ten entries, not a limit: an eleventh makes the vector reallocate, which moves
        // its entries.
        models.reserve(10);
        textures.reserve(10);
        shaders.reserve(10);
        audioClips.reserve(10);
    }

    // Registers a single-file entry unless the exact path is already there.
    void Watch(std::vector<FileWatcherEntry>& list, int type, WatchedFile FileWatcherEntry::*slot,
               const std::string& path, FileWatcher::Reload reload)
    {
        // slot picks the WatchedFile member that this list uses. Paths are compared as text, so
        // "a.png" and "./a.png" become two entries; on a match the first callback stays and the
        // new one is dropped.
        for (const FileWatcherEntry& entry : list)
        {
            if ((entry.*slot).path == path)
            {
                return;
            }
        }
        list.emplace_back(type, path);
        list.back().reload = std::move(reload);
        // The time read now is the baseline; without it the first Poll would reload a file that
        // has only just been registered.
        StoreModified(list.back().*slot);
    }

    // Polls a single-file list; the time is stored after the reload.
    void PollFiles(std::vector<FileWatcherEntry>& list, WatchedFile FileWatcherEntry::*slot)
    {
        // By index: a reload must not invalidate the walk even if it registers.
        for (size_t i = 0; i < list.size(); ++i)
        {
            ModifiedTime time;
            if (ModifiedChanged(list[i].*slot, time))
            {
                // time was read before the reload, so a save made while it runs can still show up
                // as a difference at the next Poll. An exception from the callback skips the
                // store, and the change is seen again.
                CallReload(list[i]);
                StoreTime(list[i].*slot, time);
            }
        }
    }

    void PollShaders()
    {
        for (size_t i = 0; i < shaders.size(); ++i)
        {
            FileWatcherEntry& entry = shaders[i];
            bool changed = false;
            // The loop does not stop at the first change, so saving the vertex and fragment
            // shaders together gives one reload. Stopping early would leave the second time stale
            // and cause another at the next Poll.
            for (WatchedFile* file : { &entry.vertexShader, &entry.fragmentShader, &entry.geometryShader })
            {
                ModifiedTime time;
                if (ModifiedChanged(*file, time))
                {
                    // Unlike in PollFiles, the time is stored before the reload, so a callback
                    // that throws is not called again for the same change.
                    StoreTime(*file, time);
                    changed = true;
                }
            }
            if (changed)
            {
                CallReload(shaders[i]);
            }
        }
    }

    void CallReload(const FileWatcherEntry& entry)
    {
        // The hook replaces the entry's callback rather than adding to it. With neither set
        // nothing is loaded, but the pollers still store the new time.
        if (hook)
        {
            hook(entry);
        }
        else if (entry.reload)
        {
            entry.reload(entry);
        }
    }

    std::vector<FileWatcherEntry> models;
    std::vector<FileWatcherEntry> textures;
    std::vector<FileWatcherEntry> shaders;
    std::vector<FileWatcherEntry> audioClips;
    ReloadHook hook;
};

FileWatcher::FileWatcher() : impl(new Impl) {}

FileWatcher::~FileWatcher() = default;

FileWatcher& GetFileWatcher()
{
    static FileWatcher watcher;
    return watcher;
}

void FileWatcher::WatchModel(const char* path, Reload reload)
{
    impl->Watch(impl->models, FileWatcherEntry::Model, &FileWatcherEntry::model, Text(path), std::move(reload));
}

void FileWatcher::WatchTexture(const char* path, Reload reload)
{
    impl->Watch(impl->textures, FileWatcherEntry::Texture, &FileWatcherEntry::texture, Text(path), std::move(reload));
}

void FileWatcher::WatchAudio(const char* path, Reload reload)
{
    impl->Watch(impl->audioClips, FileWatcherEntry::AudioClip, &FileWatcherEntry::audioClip, Text(path), std::move(reload));
}

void FileWatcher::WatchShader(const char* vertexPath, const char* fragmentPath, const char* geometryPath,
                              const char* defines, Reload reload)
{
    const std::string vertex = Text(vertexPath);
    const std::string fragment = Text(fragmentPath);
    const std::string geometry = Text(geometryPath);
    const std::string defineText = Text(defines);
    for (const FileWatcherEntry& entry : impl->shaders)
    {
        // The defines are part of the identity: the same files built with other defines need a
        // reload of their own.
        if (entry.vertexShader.path == vertex && entry.fragmentShader.path == fragment &&
            entry.geometryShader.path == geometry && entry.shaderDefines == defineText)
        {
            return;
        }
    }
    impl->shaders.emplace_back(vertex, fragment, geometry);
    FileWatcherEntry& entry = impl->shaders.back();
    entry.shaderDefines = defineText;
    entry.reload = std::move(reload);
    StoreModified(entry.vertexShader);
    StoreModified(entry.fragmentShader);
    StoreModified(entry.geometryShader);
}

void FileWatcher::Poll()
{
    impl->PollFiles(impl->audioClips, &FileWatcherEntry::audioClip);
    impl->PollFiles(impl->textures, &FileWatcherEntry::texture);
    impl->PollFiles(impl->models, &FileWatcherEntry::model);
    impl->PollShaders();
}

// These return the live lists: a later Watch call may move the entries, so pointers into them must
// not be kept.
const std::vector<FileWatcherEntry>& FileWatcher::GetModels() const { return impl->models; }
const std::vector<FileWatcherEntry>& FileWatcher::GetTextures() const { return impl->textures; }
const std::vector<FileWatcherEntry>& FileWatcher::GetShaders() const { return impl->shaders; }
const std::vector<FileWatcherEntry>& FileWatcher::GetAudioClips() const { return impl->audioClips; }

// An empty hook hands reloads back to the entries' own callbacks.
void FileWatcher::SetReloadHook(ReloadHook hook)
{
    impl->hook = std::move(hook);
}

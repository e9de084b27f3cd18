/* The floor under a warm start: what it costs only to find out that no item file of a vdir store has
 * changed. Every collection folder is listed and every item file looked at (stat), on two threads, as
 * a start that trusts no file's entry in its index must do at the least. Nothing is read or kept.
 * Prints the files looked at, as a "name value" line.
 *
 *   stat_floor STORE
 *
 * Built by bench/vs-khal.sh: cc -O2 -pthread stat_floor.c; timed there as a whole process. */
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>

enum { Threads = 2 };

static char** folders;
static size_t folderCount;

static int is_item(const char* name)
{
    const size_t n = strlen(name);
    return name[0] != '.' && n > 4 && strcasecmp(name + n - 4, ".ics") == 0;
}

/* Every Threads-th folder from `first` on; returns how many item files it looked at. */
static void* look(void* first)
{
    long looked = 0;
    for (size_t i = (size_t)first; i < folderCount; i += Threads) {
        DIR* dir = opendir(folders[i]);
        if (!dir)
            continue;
        const int fd = dirfd(dir);
        const struct dirent* entry;
        while ((entry = readdir(dir))) {
            struct stat st;
            if (is_item(entry->d_name) && fstatat(fd, entry->d_name, &st, 0) == 0 && S_ISREG(st.st_mode))
                ++looked;
        }
        closedir(dir);
    }
    return (void*)looked;
}

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: stat_floor STORE\n");
        return 2;
    }
    DIR* root = opendir(argv[1]);
    if (!root) {
        perror(argv[1]);
        return 1;
    }
    size_t capacity = 0;
    const struct dirent* entry;
    while ((entry = readdir(root))) {
        if (entry->d_name[0] == '.' || strcmp(entry->d_name, "contacts") == 0)
            continue;
        char path[PATH_MAX];
        struct stat st;
        if (snprintf(path, sizeof path, "%s/%s", argv[1], entry->d_name) >= (int)sizeof path || stat(path, &st) != 0
            || !S_ISDIR(st.st_mode))
            continue;
        if (folderCount == capacity) {
            capacity = capacity ? capacity * 2 : 64;
            char** grown = realloc(folders, capacity * sizeof *folders);
            if (!grown)
                return 1;
            folders = grown;
        }
        folders[folderCount++] = strdup(path);
    }
    closedir(root);

    pthread_t threads[Threads];
    int started = 0;
    for (; started < Threads; ++started)
        if (pthread_create(&threads[started], NULL, look, (void*)(size_t)started) != 0)
            break;
    long looked = 0;
    if (started < Threads) /* no second thread: this one does the rest */
        for (int t = started; t < Threads; ++t)
            looked += (long)look((void*)(size_t)t);
    for (int t = 0; t < started; ++t) {
        void* n;
        pthread_join(threads[t], &n);
        looked += (long)n;
    }
    printf("files %ld\n", looked);
    return 0;
}

/* The floor under a cold start: libical alone parsing every item file of a vdir store, nothing kept.
 * Prints the files, the bytes, the files libical could not read and the processor time spent (one
 * thread), as "name value" lines.
 *
 *   icalparse_floor STORE
 *
 * Built by bench/vs-khal.sh: cc -O2 icalparse_floor.c $(pkg-config --cflags --libs libical) */
#define _GNU_SOURCE
#include <libical/ical.h>

#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <time.h>

static long files, bytes, components, failures;

static double cpu_seconds(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

static int is_item(const char* name)
{
    const size_t n = strlen(name);
    return name[0] != '.' && n > 4 && strcasecmp(name + n - 4, ".ics") == 0;
}

static void parse_file(const char* path)
{
    FILE* f = fopen(path, "rb");
    if (!f) {
        ++failures;
        return;
    }
    char* text = NULL;
    size_t size = 0, used = 0;
    for (;;) {
        if (used + 65536 + 1 > size) {
            size = (used + 65536 + 1) * 2;
            char* grown = realloc(text, size);
            if (!grown)
                break;
            text = grown;
        }
        const size_t n = fread(text + used, 1, 65536, f);
        used += n;
        if (n == 0)
            break;
    }
    fclose(f);
    if (!text) {
        ++failures;
        return;
    }
    text[used] = '\0';
    icalcomponent* root = icalparser_parse_string(text);
    free(text);
    ++files;
    bytes += (long)used;
    if (!root) {
        ++failures;
        return;
    }
    components += icalcomponent_count_components(root, ICAL_VEVENT_COMPONENT);
    icalcomponent_free(root);
}

/* The store's collections are its folders; their .ics files are the items. */
static void parse_store(const char* store)
{
    DIR* top = opendir(store);
    if (!top) {
        perror(store);
        exit(2);
    }
    struct dirent* entry;
    while ((entry = readdir(top))) {
        if (entry->d_name[0] == '.' || strcmp(entry->d_name, "contacts") == 0)
            continue;
        char folder[4096];
        snprintf(folder, sizeof folder, "%s/%s", store, entry->d_name);
        DIR* dir = opendir(folder);
        if (!dir)
            continue;
        struct dirent* item;
        while ((item = readdir(dir))) {
            if (!is_item(item->d_name))
                continue;
            char path[8192];
            snprintf(path, sizeof path, "%s/%s", folder, item->d_name);
            parse_file(path);
        }
        closedir(dir);
    }
    closedir(top);
}

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: icalparse_floor STORE\n");
        return 2;
    }
    const double start = cpu_seconds();
    parse_store(argv[1]);
    const double spent = cpu_seconds() - start;
    printf("files %ld\nbytes %ld\nvevents %ld\nfailures %ld\ncpu_s %.3f\n", files, bytes, components, failures, spent);
    return 0;
}

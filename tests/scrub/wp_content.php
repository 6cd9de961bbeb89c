<?php
// Content for the end-to-end scrubbing test.
//   php wp_content.php fill ROOT DOMAIN FOLDER
//       loads the WordPress at ROOT and stores values that hold the site's address and folder
//   php wp_content.php check SRC_DB DST_DB OLD_DOMAIN OLD_FOLDER NEW_DOMAIN NEW_FOLDER OPTIONS
//       reads both databases as the stack's administrator, whose login is in the option file
//       OPTIONS, and prints a JSON report on the rewritten one
class WfmProbe
{
    public $name;
    protected $url;
    private $dir;

    public function __construct($name, $url, $dir)
    {
        $this->name = $name;
        $this->url = $url;
        $this->dir = $dir;
    }
}

function wfm_values($domain, $folder)
{
    $url = 'http://' . $domain;
    $array = [
        'url' => $url . '/',
        'dir' => $folder . '/wp-content/uploads',
        'quote' => 'He said "see ' . $url . '/"; fine',
        'semi' => '";s:3:"bad";' . $url,
        'lines' => "one\n" . $url . "\r\nthree",
        'mb' => 'Grüße aus ' . $url . '/ — 日本語 😀',
        'backslash' => 'C:\\path\\' . $domain . '\\x',
        'controls' => "a\x08b\x0bc\x1ad\x00e\t" . $url,
        'backquote' => '`' . $url . '`',
        'single' => "it's " . $url . "'s",
    ];
    return [
        'wfm_plain' => $url . '/plain',
        'wfm_array' => $array,
        'wfm_nested' => serialize(['inner' => serialize(['url' => $url . '/deep', 'dir' => $folder, 'list' => $array])]),
        'wfm_object' => new WfmProbe('probe', $url . '/obj', $folder . '/wp-content'),
        'wfm_objects' => ['a' => new WfmProbe('x', $url, $folder), 'b' => [new WfmProbe('y', $url . '/y', '')]],
        'widget_text' => [2 => ['title' => 'Links', 'text' => '<a href="' . $url . '/">home</a>', 'filter' => true], '_multiwidget' => 1],
        'wfm_untouched' => ['x' => 'nothing here', 'n' => 42, 'f' => 1.5, 'b' => false],
        'wfm_long' => str_repeat('<img src="' . $url . '/wp-content/uploads/pic.jpg" alt="é"/>', 3000),
    ];
}

function wfm_meta($domain, $folder)
{
    $url = 'http://' . $domain;
    return [
        '_wfm_meta' => ['link' => $url . '/post/', 'file' => $folder . '/wp-content/uploads/a.jpg', 'q' => '"' . $url . '";'],
        '_wfm_meta_nested' => serialize([serialize([$url, $folder]), 'x']),
        '_wfm_meta_plain' => $url . '/plain-meta',
        '_wfm_meta_object' => new WfmProbe('meta', $url, $folder),
    ];
}

if ($argv[1] === 'fill') {
    [, , $root, $domain, $folder] = $argv;
    $_SERVER['HTTP_HOST'] = $domain;
    require $root . '/wp-load.php';
    foreach (wfm_values($domain, $folder) as $name => $value) {
        update_option($name, $value);
    }
    $post = wp_insert_post(['post_title' => 'Scrub', 'post_status' => 'publish',
        'post_content' => '<a href="http://' . $domain . '/x">x</a> ' . $folder]);
    foreach (wfm_meta($domain, $folder) as $key => $value) {
        add_post_meta($post, $key, $value);
    }
    echo "filled $post\n";
    exit(0);
}

[, , $srcDb, $dstDb, $oldDomain, $oldFolder, $newDomain, $newFolder, $options] = $argv;
$password = '';
foreach (file($options, FILE_IGNORE_NEW_LINES) as $line) {
    if (strncmp($line, 'password=', 9) === 0) {
        $password = trim(substr($line, 9));
    }
}
$src = new mysqli('127.0.0.1', 'root', $password, $srcDb);
$dst = new mysqli('127.0.0.1', 'root', $password, $dstDb);
$report = ['serialized' => 0, 'failed' => [], 'stillOld' => [], 'notNew' => [], 'mismatch' => [], 'compared' => 0];

function looks_serialized($v)
{
    return is_string($v) && preg_match('/^(N;|b:[01];|i:-?\d+;|d:[^;]+;|s:\d+:"|a:\d+:\{|O:\d+:")/s', $v);
}

$tables = [
    'wp_options' => ['option_name', 'option_value'],
    'wp_postmeta' => ['meta_id', 'meta_value'],
    'wp_usermeta' => ['umeta_id', 'meta_value'],
];
foreach ($tables as $table => [$key, $col]) {
    $old = [];
    foreach ($src->query("SELECT `$key` k, `$col` v FROM `$table`") as $row) {
        $old[$row['k']] = $row['v'];
    }
    foreach ($dst->query("SELECT `$key` k, `$col` v FROM `$table`") as $row) {
        $v = $row['v'];
        $id = "$table:" . $row['k'];
        if (looks_serialized($v)) {
            $report['serialized']++;
            if ($v !== 'b:0;' && @unserialize($v) === false) {
                $report['failed'][] = $id;
            }
        }
        if (strpos($v, $oldDomain) !== false || strpos($v, $oldFolder) !== false) {
            $report['stillOld'][] = $id;
        }
        $before = $old[$row['k']] ?? '';
        if (strpos($before, $oldDomain) !== false && strpos($v, $newDomain) === false) {
            $report['notNew'][] = $id;
        }
    }
}
// The values written for the old place, read back, equal the same values made for the new one.
$expected = wfm_values($newDomain, $newFolder);
foreach ($expected as $name => $value) {
    $res = $dst->query("SELECT option_value v FROM wp_options WHERE option_name = '" . $dst->real_escape_string($name) . "'");
    $row = $res->fetch_assoc();
    $got = $row ? @unserialize($row['v']) : null;
    if ($row && $got === false && $row['v'] !== 'b:0;') {
        $got = $row['v'];
    }
    $report['compared']++;
    if ($got != $value) {
        $report['mismatch'][] = $name;
    }
}
$metas = wfm_meta($newDomain, $newFolder);
foreach ($metas as $key => $value) {
    $res = $dst->query("SELECT meta_value v FROM wp_postmeta WHERE meta_key = '" . $dst->real_escape_string($key) . "'");
    $row = $res->fetch_assoc();
    $got = $row ? @unserialize($row['v']) : null;
    if ($row && $got === false) {
        $got = $row['v'];
    }
    $report['compared']++;
    if ($got != $value) {
        $report['mismatch'][] = $key;
    }
}
echo json_encode($report), "\n";

<?php
// Installs WordPress into its (already configured) database from the command line.
//   php install.php ROOT URL TITLE ADMIN_USER ADMIN_PASSWORD ADMIN_EMAIL [RECORDED_FOLDER]
// RECORDED_FOLDER, when given, is stored where WordPress keeps file paths (the theme editor's
// recently edited files), so a dump of the site names the folder it was installed in.
if ($argc < 7) {
    fwrite(STDERR, "usage: install.php ROOT URL TITLE USER PASSWORD EMAIL [FOLDER]\n");
    exit(2);
}
[, $root, $url, $title, $user, $password, $email] = $argv;
$folder = $argv[7] ?? $root;

define('WP_INSTALLING', true);
$parts = parse_url($url);
$_SERVER['HTTP_HOST'] = $parts['host'];
$_SERVER['REQUEST_URI'] = ($parts['path'] ?? '') . '/';
$_SERVER['SERVER_NAME'] = $parts['host'];
$_SERVER['SERVER_PORT'] = 80;

require $root . '/wp-load.php';
require_once ABSPATH . 'wp-admin/includes/upgrade.php';

if (is_blog_installed()) {
    echo "already installed\n";
    exit(0);
}
$result = @wp_install($title, $user, $email, true, '', wp_slash($password));
if (empty($result['user_id'])) {
    fwrite(STDERR, "install failed\n");
    exit(1);
}
update_option('siteurl', $url);
update_option('home', $url);
update_option('permalink_structure', '/%year%/%monthnum%/%day%/%postname%/');
$theme = $folder . '/wp-content/themes/twentytwentyone';
update_option('recently_edited', [$theme . '/style.css', $theme . '/functions.php']);
echo "installed\n";
